// Lines of the log store's files as the reader meets them: whatever a file
// holds (cut-off lines, damage, hostile nesting), reading a line's time must
// neither crash nor fail, and a line the store wrote must read back its own
// time. The input is split into lines as the store splits a chunk.
#include "fuzz/fuzz_target.h"

#include "player/core/logging/file_log_store.h"
#include "player/core/logging/log_record.h"

#include <cstring>

using namespace tavro;

namespace tavro::fuzz {

Seeds fuzzSeeds() {
    return {
        R"({"t":1700000000123,"l":"info","tag":"App","msg":"started","sid":"s1","src":"appcode"})"
        "\n"
        R"({"t":1700000000456,"l":"warning","tag":"Net","msg":"slow","sid":"s1","src":"libcode"})"
        "\n",
        R"({"t":17000)",
        R"({"t":1.5e3,"msg":"float time"})"
        "\n"
        R"({"t":-4})"
        "\n",
        std::string(600, '[') + "\n" + R"({"t":[{"t":3}]})" + "\n",
        "\xEF\xBB\xBF{\"t\":1}\n\xC0\xAF\n",
    };
}

}  // namespace tavro::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype start = 0;
    for (qsizetype i = 0; i <= input.size(); ++i) {
        if (i < input.size() && input[i] != '\n') continue;
        (void)logLineTime(input.sliced(start, i - start));
        start = i + 1;
    }

    // A record made of the input: its stored line reads back its time.
    LogRecord record;
    if (size >= sizeof(std::int64_t)) std::memcpy(&record.timeMicros, data, sizeof(std::int64_t));
    record.msg = QString::fromUtf8(input);
    record.tag = QStringLiteral("Fuzz");
    QByteArray line = record.toNdjsonLine();
    FUZZ_CHECK(line.endsWith('\n'));
    line.chop(1);
    FUZZ_CHECK(!line.contains('\n'));
    FUZZ_CHECK(logLineTime(line) == record.timeMillis());
    return 0;
}
