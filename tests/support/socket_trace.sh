# Sourced by tests that check, in an strace of the programs they run, that no socket call
# went past loopback (tests/support/sockets_on_loopback.py says what counts as local):
#
#   socket_calls                    the calls to trace, for strace's -e trace=
#   sockets_on_loopback [--strict] TRACE...
#                                   the checker's report on standard output; status 1 when a
#                                   call went off loopback or a trace holds no call at all
socket_calls=connect,sendto,sendmsg,sendmmsg
sockets_on_loopback() {
  "${PYTHON3:-/usr/bin/python3}" "$SOURCE_DIR/tests/support/sockets_on_loopback.py" "$@"
}
