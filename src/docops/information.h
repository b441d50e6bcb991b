// How the document operations show a message to the user. The application
// hands over its message box at start-up; docops itself knows no GUI.
#pragma once

#include <functional>
#include <string>

namespace docops {

using Informer = std::function<void(const std::string& message)>;

// Installs the function that shows messages; returns the one it replaces.
Informer set_informer(Informer informer);

// Shows a message (UTF-8) through the installed function, and returns when the
// user has dismissed it. Without one installed, the message goes to standard error.
void information(const std::string& message);

} // namespace docops
