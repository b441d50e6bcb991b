// The locale the two programs run in.
//
// File names are bytes, and the programs never pass one through the
// locale's character conversion. The office does: it turns the file URLs it
// is given back into names in the character set of its locale, so in a
// locale that is not UTF-8 (LC_ALL=C, POSIX) it fails every name beyond
// ASCII. Before anything starts, a character type that is not UTF-8 is
// therefore replaced by C.UTF-8 in this process's environment, which the
// office and the command line's workers inherit; every other category
// (messages, dates, numbers, ...) stays as the user set it.
#pragma once

namespace app {

// Makes the environment's character type UTF-8 (see above); nothing on
// Windows, where names are wide text. Returns whether it changed anything.
bool use_utf8_character_type();

// The window's process locale, set from the environment: the toolkit's own
// texts (the buttons of its file chooser and message box) then follow the
// desktop's language. Numbers keep the C locale's form. Called before the
// toolkit starts; nothing on Windows, whose dialogs follow the system.
void use_the_desktops_locale();

} // namespace app
