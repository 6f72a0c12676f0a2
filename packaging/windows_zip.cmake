# Writes the Windows zip; run by the windows_package target with cmake -P.
# GROFF, SOURCE, MAN_PAGE, PROGRAM, STAGE, ZIP and RELEASE_DATE (YYYY-MM-DD)
# come from the caller. Two builds of the same sources write the same
# bytes: each entry bears the release date and fixed permissions.
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
file(COPY ${PROGRAM} DESTINATION ${STAGE})

# The manual page as a terminal shows it, without overstrikes or escapes.
if(NOT GROFF)
  message(FATAL_ERROR "The Windows zip holds the manual page as text: install groff (apt-get install groff).")
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${MAN_PAGE}
                OUTPUT_VARIABLE manual RESULT_VARIABLE rendered ERROR_VARIABLE warnings)
if(NOT rendered EQUAL 0 OR manual STREQUAL "")
  message(FATAL_ERROR "groff could not render ${MAN_PAGE}: ${warnings}")
endif()

# Text files with CR LF line ends, as Notepad and type expect them.
function(write_dos_text name text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${STAGE}/${name} "${text}")
endfunction()
file(READ ${SOURCE}/README.md readme)
file(READ ${SOURCE}/LICENSE license)
write_dos_text(README.txt "${readme}")
write_dos_text(LICENSE "${license}")
write_dos_text(listhop.txt "${manual}")

# Python's zipfile, as the zip that cmake -E tar writes carries the files'
# change times.
find_program(PYTHON3 python3)
if(NOT PYTHON3)
  message(FATAL_ERROR "The Windows zip is written with Python: install python3.")
endif()
file(REMOVE ${ZIP})
execute_process(COMMAND ${PYTHON3} ${SOURCE}/packaging/make_zip.py ${ZIP} ${RELEASE_DATE}
                        listhop.exe README.txt LICENSE listhop.txt
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE zipped)
if(NOT zipped EQUAL 0)
  message(FATAL_ERROR "cannot write ${ZIP}")
endif()
