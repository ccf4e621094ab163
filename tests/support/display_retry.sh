# Sourced by the tests that start the launcher or a toolkit test program: the one outside
# hiccup for which such a start is tried again. Under heavy load (a traced program, a
# sanitizer build) a program has been seen to fail to reach its X display before any code
# of its own ran: the toolkit prints "Unable to initialize GTK+" and the program ends.
# Nothing else is ever tried again, and a start whose output holds a sanitizer report
# never is, whatever else it printed.
#
#   sanitizer_report_in FILE         the output FILE holds a sanitizer report (the lines
#                                    are shown by sanitizer_lines FILE)
#   display_unreachable RC FILE      the start that ended with code RC and wrote FILE failed
#                                    that way alone
#   note_display_retry WHAT          says in the test's output which start is tried again

# The lines of a sanitizer's report ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer",
# "LeakSanitizer", "runtime error:", ...), leaving out the counts of suppressed reports that
# ThreadSanitizer prints at every exit.
sanitizer_lines() {
  grep -E 'Sanitizer|runtime error:' "$1" 2>/dev/null |
    grep -vE '^ThreadSanitizer: Matched [0-9]+ suppressions \(pid=[0-9]+\):$'
}
sanitizer_report_in() { [ -n "$(sanitizer_lines "$1")" ]; }

display_unreachable() {
  [ "$1" != 0 ] && grep -q "Unable to initialize GTK+" "$2" 2>/dev/null && ! sanitizer_report_in "$2"
}

note_display_retry() {
  echo "note: $1 could not reach the display (\"Unable to initialize GTK+\", no sanitizer report); trying that start once more"
}
