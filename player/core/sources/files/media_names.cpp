/*
 * Converts between the player's own types and the bridge types of the native library, in both
 * directions, with no parsing or scoring logic of its own.
 */
#include "player/core/sources/files/media_names.h"

#include "player/native_client/native_core.h"

namespace tavro {

std::vector<ParsedName> NativeMediaNames::parseBatch(const QString& rootPath, const QStringList& names,
                                                     FilesLibraryKind kind) {
    // Any kind other than movies or series is parsed as mixed, so a newly added kind would land
    // there without an error.
    const BridgeKind mode = kind == FilesLibraryKind::movies   ? BridgeKind::movies
                            : kind == FilesLibraryKind::series ? BridgeKind::series
                                                               : BridgeKind::mixed;
    std::vector<ParsedName> out;
    // The result can be shorter than the input, so match entries to names by path, not by
    // position.
    for (const BridgeParsed& p : NativeCore::instance().api().mediaNamesParseBatch(rootPath, names, mode))
        out.push_back(ParsedName{p.path, p.isEpisode, p.title, p.groupKey, p.year, p.season, p.episode, p.episodeEnd});
    return out;
}

std::optional<TmdbMatch> NativeMediaNames::score(const QString& title, std::optional<int> year,
                                                 const std::vector<TmdbCandidate>& candidates, bool isShow) {
    QList<BridgeCandidate> bridged;
    for (const TmdbCandidate& c : candidates) bridged.push_back(BridgeCandidate{c.id, c.title, c.originalTitle, c.year});
    // The native call takes isShow before the candidates, the reverse of this method's order. No
    // match is passed on as an empty optional, and of a match only the id is kept.
    auto match = NativeCore::instance().api().mediaNamesScoreCandidates(title, year, isShow, bridged);
    if (!match) return std::nullopt;
    return TmdbMatch{match->id};
}

const Provider<std::shared_ptr<MediaNames>> mediaNamesProvider{
    "mediaNamesProvider", [](Ref) -> std::shared_ptr<MediaNames> { return std::make_shared<NativeMediaNames>(); }};

}  // namespace tavro
