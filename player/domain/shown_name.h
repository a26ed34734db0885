#pragma once

// A name that came from outside (a device on the network, a server, a peer)
// as the window shows it: on one line, without control characters, and
// unable to reorder the text around it.
#include <QString>

namespace tavro {

// Drops control and format characters (C0 and C1 controls, bidirectional
// embeddings, overrides, isolates and marks; the two zero-width joiners stay), folds every run of
// white space (newlines and tabs included) into one space and trims the ends.
// A name that then holds right-to-left letters is wrapped in a first-strong
// isolate, so that it reads in its own direction and leaves what follows it
// in place. "Living \u202Egnp.exe\u202C Room" gives "Living gnp.exe Room".
QString shownName(const QString& name);

}  // namespace tavro
