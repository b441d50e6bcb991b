# Sourced by the scripts that build in the source tree. Installing needs root
# (tools/setup asks sudo for it); building, testing and starting do not. Run
# as root through sudo (sudo tools/test), such a script goes on as the user
# who asked, so that what it writes into the tree (build/, dist/, ...) is
# theirs; run as root without sudo (CI, a root login), it stays root.

# Runs the calling script (tools/NAME, from the tree's top, where the scripts
# work) again with its arguments as the user behind sudo, when there is one.
go_on_as_the_user() {
    if ((EUID == 0)) && [[ -n ${SUDO_USER:-} && $SUDO_USER != root ]]; then
        echo "$(basename "$0"): run through sudo: going on as $SUDO_USER, whose tree this is" >&2
        exec sudo -H -u "$SUDO_USER" \
            --preserve-env=JOBS,BUILD_DIR,DISPLAY,WAYLAND_DISPLAY,XAUTHORITY,XDG_RUNTIME_DIR -- \
            "$PWD/tools/$(basename "$0")" "$@"
    fi
}

# Ends the script, saying what to do, when a folder of the tree holds files
# that this user cannot change (left by a run as root).
require_writable() {
    ((EUID != 0)) || return 0
    local folder owner
    for folder in "$@"; do
        [[ -e $folder ]] || continue
        owner=$(find "$folder" ! -user "$EUID" -printf '%u\n' -quit 2>/dev/null || true)
        if [[ -n $owner || ! -w $folder ]]; then
            echo "$(basename "$0"): $folder holds files of ${owner:-another user}, which $(id -un) cannot change" \
                "(left by a run as ${owner:-another user}, such as sudo tools/start of an older version):" \
                "remove it with   sudo rm -rf $folder   and run this again" >&2
            exit 1
        fi
    done
}
