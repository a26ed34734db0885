#pragma once

// Pages the program asks the desktop to open (QDesktopServices::openUrl),
// caught for the test's lifetime instead of reaching a browser.
//
//   test::OpenedUrls opened({"https"});
//   ...click the link...
//   EXPECT_EQ(opened.urls, QList<QUrl>{QUrl("https://example.org/")});
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

namespace tavro::test {

class OpenedUrls : public QObject {
    Q_OBJECT
public:
    explicit OpenedUrls(QStringList schemes);
    ~OpenedUrls() override;

    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);

private:
    QStringList schemes_;
};

}  // namespace tavro::test
