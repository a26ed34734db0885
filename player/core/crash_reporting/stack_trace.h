#pragma once

#include <QString>

namespace tavro {

// The calling thread's stack as text, one frame a line:
//   "#<n> <function> (<file>:<line>)"   when line information is known
//   "#<n> <function> (<module>)"        otherwise
// Files of App's own sources are written as "package:player/...". Frames of
// this function itself are left out, and `skip` more below them.
QString captureStackTrace(int skip = 0);

// The readable form of a mangled C++ name (a symbol or a type's name()); the
// name itself when it cannot be demangled.
QString demangle(const char* name);

// How a source path of the build is written in a frame: paths inside the
// "player/" tree become "package:player/...", others stay as they are.
QString stackFramePath(const QString& path);

}  // namespace tavro
