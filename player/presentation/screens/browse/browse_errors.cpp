/*
 * Sorts failures by rethrowing the stored exception and catching it by type: a SourceException is
 * read for its kind, anything else gets the general answer. The rest builds the sign-in location
 * and the line of server names.
 */
#include "player/presentation/screens/browse/browse_errors.h"

#include "player/domain/source_exception.h"
#include "player/domain/source_navigation.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QStringList>

namespace tavro {

QString browseErrorText(const std::exception_ptr& error) {
    const auto l10n = currentAppLocalizations();
    try {
        // error must hold an exception, since rethrowing a null pointer is undefined behaviour.
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        return AppFormatters(*l10n).sourceError(e);
    } catch (...) {
        return l10n->sourcesErrorGeneric();
    }
}

bool browseErrorUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        return e.kind() == SourceErrorKind::unauthorized;
    } catch (...) {
        return false;
    }
}

QString signInAgainLocation(const QString& accountKind, const QString& accountId) {
    // Only the id is encoded; accountKind goes into the path as it stands.
    return QStringLiteral("/sources/add/") + accountKind + QStringLiteral("?account=") + formEncode(accountId);
}

QString allServersSignInText(const std::vector<Source>& sources) {
    if (sources.empty()) return {};
    QStringList names;
    for (const Source& source : sources) names << source.server.name;
    return currentAppLocalizations()->allServersNeedSignIn(names.size(), names.join(QStringLiteral(", ")));
}

}  // namespace tavro
