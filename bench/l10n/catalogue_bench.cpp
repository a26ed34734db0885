// Cost of loading a catalogue and of formatting one plural message, next to
// ICU's own MessageFormat formatting the same template in the same run.
#include "player/l10n/localizations.h"

#include <benchmark/benchmark.h>
#include <unicode/msgfmt.h>

namespace {

using namespace tavro;

const Locale serbianLatin = Locale::parse(u"cnr");

// A new catalogue object, as every locale change or lookup makes one (the
// locale's plural rule is shared after the first load).
void BM_CatalogueLoad(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(appLocalizationsFor(serbianLatin));
}
BENCHMARK(BM_CatalogueLoad);

void BM_CatalogueFirstLoadOfLocale(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        // A locale name not seen before builds its plural rule.
        auto c = std::make_unique<AppLocalizationsSr>(QStringLiteral("sr_Latn_x%1").arg(n++));
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CatalogueFirstLoadOfLocale);

void BM_PluralMessage(benchmark::State& state)
{
    const auto catalogue = appLocalizationsFor(serbianLatin);
    qint64 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue->timeHoursAgo(n++ % 200));
}
BENCHMARK(BM_PluralMessage);

void BM_PlainMessage(benchmark::State& state)
{
    const auto catalogue = appLocalizationsFor(serbianLatin);
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogue->commonCancel());
}
BENCHMARK(BM_PlainMessage);

// Reference: ICU's MessageFormat, built once, formatting the same template
// with the same counts and converted to a QString like the catalogue's result.
void BM_IcuMessageFormatPlural(benchmark::State& state)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(
        icu::UnicodeString::fromUTF8("{count, plural, one{prije {count} sat} few{prije {count} sata} "
                                     "other{prije {count} sati}}"),
        icu::Locale("sr_Latn"), status);
    const icu::UnicodeString names[] = {UNICODE_STRING_SIMPLE("count")};
    qint64 n = 0;
    for (auto _ : state) {
        const icu::Formattable args[] = {icu::Formattable(int64_t(n++ % 200))};
        icu::UnicodeString out;
        format.format(names, args, 1, out, status);
        benchmark::DoNotOptimize(QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length()));
    }
    if (U_FAILURE(status))
        state.SkipWithError("ICU could not format the template");
}
BENCHMARK(BM_IcuMessageFormatPlural);

}  // namespace

BENCHMARK_MAIN();
