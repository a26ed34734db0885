# Sourced by the shell tests of headless backup devices; they set $tool (the
# tavro-backup program) and $work (a scratch folder).

# Runs the tool for one device; its diagnostics go to a log shown on failure.
device() {
    local home=$work/$1
    shift
    if ! "$tool" --home "$home" "$@" 2>> "$work/devices.log"; then
        echo "tavro-backup --home $home $* failed:"
        cat "$work/devices.log"
        exit 1
    fi
}
expect() {
    [ "$2" = "$3" ] || { echo "$1: expected '$3', got '$2'"; exit 1; }
}
