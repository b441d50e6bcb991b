# Finds Wine for the steps that run Windows programs on Linux: `wine` (the
# 64-bit loader) and `wineserver`. Debian keeps them in /usr/lib/wine.
find_program(wine NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT wine)
    find_program(wine NAMES wine64 wine)
endif()
find_program(wineserver NAMES wineserver64 wineserver PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
if(NOT wineserver)
    find_program(wineserver NAMES wineserver)
endif()
