#!/bin/sh
# Stand-in for a Java runtime (the launcher's javapath option), enough for the Java check and the
# local UI: "-version" prints VANTREL_STANDIN_JAVA_VERSION (a Java 17 text by default) on the error
# output, as a runtime does, and exits with VANTREL_STANDIN_JAVA_EXIT (default 0). Any other
# command line is the UI: it is appended to the file named by VANTREL_STANDIN_CALLS as
# "<pid> <program> <arguments...>", and the stand-in idles until killed.
if [ "$1" = "-version" ]; then
  printf '%s\n' "${VANTREL_STANDIN_JAVA_VERSION:-openjdk version \"17.0.2\" 2022-01-18}" >&2
  exit "${VANTREL_STANDIN_JAVA_EXIT:-0}"
fi
if [ -n "$VANTREL_STANDIN_CALLS" ]; then
  echo "$$ $0 $*" >> "$VANTREL_STANDIN_CALLS"
fi
exec sleep 100000
