# Writes the manual page of tolvane-batch from its own --help, so the two never
# drift apart. Run as: cmake -DCOMMAND=<tolvane-batch> -DOUTPUT=<file.1.gz> -DVERSION=<v> -P help-to-man.cmake
execute_process(COMMAND ${COMMAND} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${COMMAND} --help failed (${status})")
endif()

# roff: a backslash and a minus are escaped, a line that starts with a dot or an
# apostrophe would be a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")

string(TIMESTAMP month "%Y-%m" UTC)
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
file(WRITE ${page}
".TH TOLVANE-BATCH 1 \"${month}\" \"tolvane-batch ${VERSION}\" \"User Commands\"
.SH NAME
tolvane\\-batch \\- run Tolvane's Usenet download without a window
.SH SYNOPSIS
.B tolvane\\-batch
[\\fIOPTION\\fR]...
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
.BR tolvane (1)
for the window program, where Tolvane is set up first.
")
# Gzipped, as Debian keeps its manual pages.
file(ARCHIVE_CREATE OUTPUT ${OUTPUT} PATHS ${page} FORMAT raw COMPRESSION GZip)
