#include "app/locale.h"

#include <clocale>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <langinfo.h>
#include <locale.h>
#endif

namespace app {

#ifdef _WIN32

bool use_utf8_character_type() { return false; }
void use_the_desktops_locale() {}

#else

namespace {

// Whether a locale of that name is installed (for the character type).
bool installed(const char* name)
{
    locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
        return false;
    freelocale(l);
    return true;
}

// Whether the environment's character type is UTF-8. A locale it names that
// is not installed counts as C.
bool environment_is_utf8()
{
    locale_t l = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0))
        return false;
    std::string codeset = nl_langinfo_l(CODESET, l);
    freelocale(l);
    for (char& c : codeset)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return codeset == "UTF-8" || codeset == "UTF8";
}

// The categories LC_ALL stands for, apart from the character type.
const char* const other_categories[] = {"LC_COLLATE",   "LC_MESSAGES",    "LC_MONETARY",      "LC_NUMERIC",
                                        "LC_TIME",      "LC_PAPER",       "LC_NAME",          "LC_ADDRESS",
                                        "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};

} // namespace

bool use_utf8_character_type()
{
    if (environment_is_utf8())
        return false;
    const char* utf8 = nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
        if (installed(name)) {
            utf8 = name;
            break;
        }
    if (!utf8)
        return false;
    // LC_ALL overrides every category: its value goes to each of the others.
    if (const char* all = std::getenv("LC_ALL"); all && *all) {
        const std::string value = all;
        for (const char* category : other_categories)
            setenv(category, value.c_str(), 1);
        unsetenv("LC_ALL");
    }
    setenv("LC_CTYPE", utf8, 1);
    return true;
}

void use_the_desktops_locale()
{
    // A category whose locale is not installed stays C; the others are set.
    if (!std::setlocale(LC_ALL, ""))
        for (int category : {LC_CTYPE, LC_MESSAGES, LC_COLLATE, LC_TIME, LC_MONETARY})
            std::setlocale(category, "");
    std::setlocale(LC_NUMERIC, "C");
}

#endif

} // namespace app
