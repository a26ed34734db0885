// TimelineGeometry over 121 days x 50 entries, and beside it the least that
// measuring those rows would take: one text layout per title line.
#include "player/domain/calendar_timeline.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>

#include <benchmark/benchmark.h>

namespace {

// Covers 30 days before today to 90 days after it: day 0 is today - 30 and day 120 is today + 90,
// which gives 121 x 50 = 6,050 entries.
std::vector<tavro::ItemSummary> window() {
    std::vector<tavro::ItemSummary> entries;
    const QDate first = QDate::currentDate().addDays(-30);
    for (int day = 0; day < 121; ++day) {
        for (int i = 0; i < 50; ++i) {
            tavro::ItemSummary s;
            // Day and index together keep the id unique: day 3, entry 7 is "3-7".
            s.ref = tavro::ItemRef{tavro::SourceId{QStringLiteral("a:o:s")}, tavro::ItemKind::episode,
                                   QStringLiteral("%1-%2").arg(day).arg(i)};
            s.title = QStringLiteral("Episode %1 of a show with a longer title").arg(i);
            s.showTitle = QStringLiteral("Show %1").arg(i % 7);
            s.airDate = first.addDays(day).toString(Qt::ISODate);
            // Indexes 0, 3, ... 48 get a version, 17 of a day's 50 entries, so the input mixes
            // entries with and without one.
            if (i % 3 == 0) s.defaultVersionId = QStringLiteral("v");
            entries.push_back(std::move(s));
        }
    }
    return entries;
}

void BM_TimelineGeometry(benchmark::State& state) {
    const auto entries = window();
    const QDateTime now = QDateTime::currentDateTime();
    for (auto _ : state) {
        // buildTimeline runs inside the loop, so its cost is part of the figure; entries and now
        // are made once outside and stay the same for every iteration.
        tavro::TimelineGeometry geometry(tavro::buildTimeline(entries, now), tavro::TimelineLayout{720, 1.0});
        benchmark::DoNotOptimize(geometry.totalExtent());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK(BM_TimelineGeometry)->Unit(benchmark::kMillisecond);

void BM_MeasuredRows(benchmark::State& state) {
    const auto entries = window();
    QFont font;
    font.setPixelSize(13);
    for (auto _ : state) {
        double total = 0;
        for (const auto& e : entries) {
            // Two layouts per entry make 12,100 per iteration, while the item count below stays at
            // 6,050 so that both benchmarks report rates per entry.
            for (const QString& text : {e.showTitle.value_or(QString()), e.title}) {
                QTextLayout layout(text, font);
                layout.beginLayout();
                // One line is created per text, so anything that does not fit in the width is left
                // out of the measurement.
                QTextLine line = layout.createLine();
                line.setLineWidth(560);
                layout.endLayout();
                total += line.height();
            }
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(entries.size()));
}
BENCHMARK(BM_MeasuredRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, whose constructor picks the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
