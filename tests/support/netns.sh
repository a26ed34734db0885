# Sourced by the tests that run in network namespaces of their own.
#
#   new_netns_or_skip NAME   makes the namespace with its loopback up; where
#                            namespaces cannot be made (not root), says why
#                            and ends the test as skipped (exit 0)
new_netns_or_skip() {
  if [ "$(id -u)" != 0 ] || ! ip netns add "$1" 2>/dev/null; then
    echo "SKIP: cannot create network namespaces (uid $(id -u); \`ip netns add\` needs root or CAP_SYS_ADMIN)"
    exit 0
  fi
  ip -n "$1" link set lo up
}
