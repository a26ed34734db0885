/*
 * Pins the exact text the DLNA code sends and how it reads what renderers answer. The builder
 * tests compare whole SOAP messages, so attribute order and spacing count as much as content. The
 * parser tests feed fragments, odd values and gaps, and expect a fallback value or an empty
 * optional instead of an exception. The client tests send real HTTP to servers on this machine;
 * the last one works on a bare socket because it has to drop a connection before answering.
 */
#include "packages/beamlane/src/core/cast_device.h"
#include "packages/beamlane/src/protocols/dlna/dlna_controller.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace beamlane;
using namespace std::chrono_literals;
using tavro::test::FakeHttpServer;
using tavro::test::FakeResponse;
using tavro::test::runTask;

namespace {

// Opening and closing parts that the expected messages share. A change to the envelope the
// builders write has to be repeated here.
const QString kHead = QStringLiteral(
    R"(<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" )"
    R"(s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>)");
const QString kTail = QStringLiteral("</s:Body></s:Envelope>");
const QString kAvt = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1");

}  // namespace

// Stop is compared with wrapSoap instead of literal text, so its expectation relies on the
// envelope that the other cases spell out.
TEST(DlnaSoapBuilderTest, FixedActionsAndSeekTargets) {
    EXPECT_EQ(DlnaSoapBuilder::buildPlay(),
              kHead + R"(<u:Play xmlns:u=")" + kAvt + R"("><InstanceID>0</InstanceID><Speed>1</Speed></u:Play>)" + kTail);
    EXPECT_EQ(DlnaSoapBuilder::buildGetVolume(),
              kHead + R"(<u:GetVolume xmlns:u="urn:schemas-upnp-org:service:RenderingControl:1"><InstanceID>0</InstanceID>)"
                      R"(<Channel>Master</Channel></u:GetVolume>)" + kTail);
    EXPECT_EQ(DlnaSoapBuilder::buildStop(), DlnaSoapBuilder::wrapSoap(kAvt, "Stop", "<InstanceID>0</InstanceID>"));
    // 3725999 ms is 1 h, 2 min and 5.999 s, and the fraction is cut off, not rounded up. 360000000
    // ms is 100 hours, which must keep three digits and not wrap into days.
    for (const auto& [position, target] : {std::pair{3725999ms, "01:02:05"}, std::pair{360000000ms, "100:00:00"}}) {
        EXPECT_EQ(DlnaSoapBuilder::buildSeek(position),
                  kHead + R"(<u:Seek xmlns:u=")" + kAvt + R"("><InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>)" +
                      target + "</Target></u:Seek>" + kTail);
    }
}

// The metadata is an XML document carried as text inside another one. The & in the address is
// therefore &amp; in CurrentURI, but &amp;amp; in the metadata: escaped once as inner content and
// again with the whole inner document.
TEST(DlnaSoapBuilderTest, MediaUrlAndMetadataAreEscapedOnceAndTwice) {
    const QString didlHead = QStringLiteral(
        "&lt;DIDL-Lite xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot; "
        "xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot; "
        "xmlns:sec=&quot;http://www.sec.co.kr/&quot; xmlns:pv=&quot;http://www.pv.com/pvns/&quot;&gt;"
        "&lt;item id=&quot;0&quot; parentID=&quot;0&quot; restricted=&quot;0&quot;&gt;");
    const QString info = QStringLiteral("http-get:*:video/mp4:DLNA.ORG_OP=01");
    // Each subtitle yields two elements, a caption entry and a res with its own text type, in the
    // order of the list. Both come after the res of the video.
    const QString withSubs = DlnaSoapBuilder::buildSetAVTransportURI(
        "http://10.0.0.2:8000/file/a?x=1&y=2", QString("01:30:00"), info,
        {SubtitleVariant{"vtt", "http://10.0.0.2:8000/s.vtt"}, SubtitleVariant{"srt", "http://10.0.0.2:8000/s.srt"}},
        QString("Tom & Jerry"));
    EXPECT_EQ(withSubs,
              kHead + R"(<u:SetAVTransportURI xmlns:u=")" + kAvt + R"("><InstanceID>0</InstanceID>)" +
                  "<CurrentURI>http://10.0.0.2:8000/file/a?x=1&amp;y=2</CurrentURI><CurrentURIMetaData>" + didlHead +
                  "&lt;dc:title&gt;Tom &amp;amp; Jerry&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.videoItem&lt;/upnp:class&gt;"
                  "&lt;res protocolInfo=&quot;http-get:*:video/mp4:DLNA.ORG_OP=01&quot; duration=&quot;01:30:00&quot;&gt;"
                  "http://10.0.0.2:8000/file/a?x=1&amp;amp;y=2&lt;/res&gt;"
                  "&lt;sec:CaptionInfoEx sec:type=&quot;vtt&quot;&gt;http://10.0.0.2:8000/s.vtt&lt;/sec:CaptionInfoEx&gt;"
                  "&lt;res protocolInfo=&quot;http-get:*:text/vtt:*&quot;&gt;http://10.0.0.2:8000/s.vtt&lt;/res&gt;"
                  "&lt;sec:CaptionInfoEx sec:type=&quot;srt&quot;&gt;http://10.0.0.2:8000/s.srt&lt;/sec:CaptionInfoEx&gt;"
                  "&lt;res protocolInfo=&quot;http-get:*:text/srt:*&quot;&gt;http://10.0.0.2:8000/s.srt&lt;/res&gt;"
                  "&lt;/item&gt;&lt;/DIDL-Lite&gt;</CurrentURIMetaData></u:SetAVTransportURI>" + kTail);

    // Without a title the text "Media" is used, without a duration the attribute is left out
    // entirely, and without subtitles the video's res is the only one.
    const QString plain = DlnaSoapBuilder::buildSetAVTransportURI("http://h/m", std::nullopt, info, {}, std::nullopt);
    EXPECT_TRUE(plain.contains("&lt;dc:title&gt;Media&lt;/dc:title&gt;"));
    EXPECT_TRUE(plain.contains("&lt;res protocolInfo=&quot;http-get:*:video/mp4:DLNA.ORG_OP=01&quot;&gt;http://h/m&lt;/res&gt;&lt;/item&gt;"));
    EXPECT_EQ(plain.count("&lt;res "), 1);
}

TEST(DlnaSoapParserTest, AnswersDurationsErrorsAndVolumeRanges) {
    struct Duration {
        const char* text;
        qint64 seconds;
    };
    // Fractions of a second are dropped. Text without three parts gives zero, as "1:2" does, but
    // an unreadable part counts as zero by itself, so "x:01:y" still yields the 60 seconds of its
    // middle part.
    for (const Duration& d : {Duration{"0:01:05.250", 65}, Duration{"100:00:00", 360000}, Duration{"NOT_IMPLEMENTED", 0},
                              Duration{"", 0}, Duration{"1:2", 0}, Duration{"x:01:y", 60}}) {
        EXPECT_EQ(DlnaSoapParser::parseDuration(d.text), std::chrono::seconds(d.seconds)) << d.text;
    }
    // The fragment has no root element and has spaces around the time, so the parser must cope
    // with both.
    const PositionInfo pos = DlnaSoapParser::parsePositionInfo(
        "<RelTime> 0:01:05.250 </RelTime><TrackDuration>NOT_IMPLEMENTED</TrackDuration>");
    EXPECT_EQ(pos.position, 65s);
    EXPECT_EQ(pos.duration, 0s);
    EXPECT_EQ(DlnaSoapParser::parseTransportInfo("<CurrentTransportState>PLAYING</CurrentTransportState>"), "PLAYING");
    // Tag names are matched with their case, so this state is not found and the fallback is
    // returned.
    EXPECT_EQ(DlnaSoapParser::parseTransportInfo("<currenttransportstate>PLAYING</currenttransportstate>"), "UNKNOWN");
    EXPECT_EQ(DlnaSoapParser::parseVolume("<CurrentVolume>37</CurrentVolume>"), 37);
    // A volume that is not a number reads as 0, so a caller cannot tell it from a muted renderer
    // by this value.
    EXPECT_EQ(DlnaSoapParser::parseVolume("<CurrentVolume>loud</CurrentVolume>"), 0);

    // An empty description becomes an absent one, which later keeps a dangling colon out of the
    // error message. Without a numeric code there is no error object at all.
    const auto error = DlnaSoapParser::parseUpnpError("<errorCode>701</errorCode><errorDescription></errorDescription>");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCode, 701);
    EXPECT_EQ(error->errorDescription, std::nullopt);
    EXPECT_FALSE(DlnaSoapParser::parseUpnpError("<errorCode>x</errorCode>"));

    // Puts Mute with its own range of 0 to 1 ahead of Volume. A parser that took the first range
    // it met would report a maximum of 1.
    auto scpd = [](const char* volume) {
        return QString("<stateVariableList><stateVariable sendEvents=\"no\"><name>Mute</name><allowedValueRange>"
                       "<minimum>0</minimum><maximum>1</maximum></allowedValueRange></stateVariable>\n"
                       "<stateVariable sendEvents=\"no\">\n<name>Volume</name><allowedValueRange>") +
               volume + "</allowedValueRange></stateVariable></stateVariableList>";
    };
    // VolumeRange lists the maximum first. A missing minimum counts as 0, but a maximum that is
    // missing or 0 gives no range.
    EXPECT_EQ(DlnaScpdParser::volumeRange(scpd("<minimum>0</minimum><maximum>100</maximum>")), (VolumeRange{100, 0}));
    EXPECT_EQ(DlnaScpdParser::volumeRange(scpd("<maximum> 30 </maximum>")), (VolumeRange{30, 0}));
    EXPECT_EQ(DlnaScpdParser::volumeRange(scpd("<minimum>0</minimum><maximum>0</maximum>")), std::nullopt);
    EXPECT_EQ(DlnaScpdParser::volumeRange(scpd("<minimum>0</minimum>")), std::nullopt);
    EXPECT_EQ(DlnaScpdParser::volumeRange("<stateVariables><name>Volume</name></stateVariables>"), std::nullopt);
}

TEST(DlnaHttpClientTest, PostsWithTheSoapHeadersAndReadsStatusesAndFaults) {
    FakeHttpServer renderer;
    ASSERT_TRUE(renderer.start());
    renderer.on("POST", "/avt", FakeResponse::text("<CurrentTransportState>PLAYING</CurrentTransportState>"));
    // The redirect carries a body of its own, so the result shows that the client handed back this
    // very answer.
    FakeResponse moved = FakeResponse::redirect("http://203.0.113.1/elsewhere");
    moved.body = "<moved/>";
    renderer.on("POST", "/moved", moved);
    FakeResponse fault = FakeResponse::text(
        "<s:Fault><detail><UPnPError><errorCode>701</errorCode><errorDescription></errorDescription></UPnPError></detail></s:Fault>",
        500);
    renderer.on("POST", "/fault", fault);
    renderer.on("POST", "/described",
                FakeResponse::text("<UPnPError><errorCode>714</errorCode><errorDescription>Illegal MIME-type</errorDescription></UPnPError>", 500));
    renderer.on("GET", "/rc.xml", FakeResponse::text("<scpd/>"));

    DlnaHttpClient client;
    EXPECT_EQ(runTask(client.sendAction(renderer.url("/avt"), kAvt, "GetTransportInfo", DlnaSoapBuilder::buildGetTransportInfo())),
              "<CurrentTransportState>PLAYING</CurrentTransportState>");
    // The quotes are part of the SOAPAction value, which joins service type and action with a #.
    // The body must arrive as the same UTF-8 bytes the builder made.
    const tavro::test::RecordedRequest posted = renderer.requests().last();
    EXPECT_EQ(posted.headers.value("Content-Type"), "text/xml; charset=\"utf-8\"");
    EXPECT_EQ(posted.headers.value("SOAPAction"), "\"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo\"");
    EXPECT_EQ(posted.body, DlnaSoapBuilder::buildGetTransportInfo().toUtf8());

    // A redirect is an answer, not followed.
    EXPECT_EQ(runTask(client.sendAction(renderer.url("/moved"), kAvt, "Play", DlnaSoapBuilder::buildPlay())), "<moved/>");
    // One request for each of the two calls so far; a repeated call would raise the count.
    EXPECT_EQ(renderer.requests().size(), 2);

    struct Failing {
        const char* path;
        const char* message;
    };
    // The message grows with what the answer holds: the status alone, then the UPnP code, then the
    // description. The first case has an empty description and so ends right after 701, and the
    // unregistered path has no code to add.
    for (const Failing& f : {Failing{"/fault", "ProtocolException(dlna): DLNA SOAP Play error: HTTP 500 \u2014 UPnPError 701"},
                             Failing{"/described", "ProtocolException(dlna): DLNA SOAP Play error: HTTP 500 \u2014 UPnPError 714: Illegal MIME-type"},
                             Failing{"/missing", "ProtocolException(dlna): DLNA SOAP Play error: HTTP 404"}}) {
        try {
            runTask(client.sendAction(renderer.url(f.path), kAvt, "Play", DlnaSoapBuilder::buildPlay()));
            ADD_FAILURE() << f.path;
        } catch (const ProtocolException& e) {
            EXPECT_EQ(e.toString(), QString::fromUtf8(f.message));
        }
    }

    EXPECT_EQ(runTask(client.fetchText(renderer.url("/rc.xml"))), "<scpd/>");
    // A failed fetch names the address and the status, since there is no action to name.
    try {
        runTask(client.fetchText(renderer.url("/none.xml")));
        ADD_FAILURE() << "fetched";
    } catch (const ProtocolException& e) {
        EXPECT_EQ(e.message(), "DLNA: GET " + renderer.url("/none.xml").toString() + " failed: HTTP 404");
    }
}

TEST(DlnaHttpClientTest, RetriesOnceAfterAClosedConnectionAndDecodesTheNamedCharset) {
    // Closes the first connection before answering, answers the second in
    // Latin-1 as its head says.
    QTcpServer server;
    // Port 0 lets the system choose a free one, which is read back when the address is built
    // below.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        // Copied into the handler, so each socket keeps its own number while the counter moves on.
        const int number = ++connections;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, number] {
            // A request can arrive in several pieces. Waiting for the one that holds the end of
            // the envelope means the first connection is closed only after the body has come in.
            if (!socket->readAll().contains("</s:Envelope>")) return;
            if (number == 1) {
                socket->close();
                return;
            }
            // The byte e9 is é in Latin-1 but is not valid UTF-8 by itself, so the comparison
            // fails if the client ignores the charset named in the header.
            const QByteArray body = "<CurrentVolume>\xe9</CurrentVolume>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=\"ISO-8859-1\"\r\nConnection: close\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Bytes already written still go out before the socket closes.
            socket->disconnectFromHost();
        });
    });
    DlnaHttpClient client;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/rc").arg(server.serverPort()));
    EXPECT_EQ(runTask(client.sendAction(url, "urn:schemas-upnp-org:service:RenderingControl:1", "GetVolume",
                                        DlnaSoapBuilder::buildGetVolume())),
              QString::fromUtf8("<CurrentVolume>\u00e9</CurrentVolume>"));
    // Exactly two connections: the dropped one and a single retry.
    EXPECT_EQ(connections, 2);
}
