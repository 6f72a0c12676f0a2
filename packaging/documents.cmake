# The documents that are installed beside the program, made in the build
# directory: the manual page with the version of project() on its .TH line,
# and for the Debian package the changelogs. All are compressed with
# gzip -n9: best compression and no name or time stamp, so that every build
# writes the same bytes.
find_program(LISTHOP_GZIP gzip REQUIRED)
set(LISTHOP_DOC_DIR ${PROJECT_BINARY_DIR}/doc)

# The date of this version's entry in NEWS.md ("## 1.10.0 (2026-12-22)").
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS.md news_heading REGEX "^## ${PROJECT_VERSION} \\(")
if(NOT news_heading MATCHES "\\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)")
  message(FATAL_ERROR "NEWS.md has no entry \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" for the version in CMakeLists.txt.")
endif()
set(year ${CMAKE_MATCH_1})
# The date every entry of the Windows zip bears, so that each build writes
# the same bytes.
set(LISTHOP_RELEASE_DATE "${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3}")
math(EXPR month "1${CMAKE_MATCH_2} - 100")
set(day_text ${CMAKE_MATCH_3})
math(EXPR day "1${CMAKE_MATCH_3} - 100")
# Its day of the week by Sakamoto's method, for the changelog's RFC 2822 date.
set(month_offsets -- 0 3 2 5 0 3 5 1 4 6 2 4)
set(weekday_names Sun Mon Tue Wed Thu Fri Sat)
set(month_names -- Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET month_offsets ${month} month_offset)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${month_offset} + ${day}) % 7")
list(GET weekday_names ${weekday} weekday_name)
list(GET month_names ${month} month_name)
set(LISTHOP_RELEASE_DATE_RFC2822 "${weekday_name}, ${day_text} ${month_name} ${year} 00:00:00 +0000")

configure_file(${PROJECT_SOURCE_DIR}/man/listhop.1 ${LISTHOP_DOC_DIR}/listhop.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/NEWS.md ${LISTHOP_DOC_DIR}/changelog COPYONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${LISTHOP_DOC_DIR}/changelog.Debian @ONLY)

set(compressed)
foreach(name IN ITEMS listhop.1 changelog changelog.Debian)
  add_custom_command(OUTPUT ${LISTHOP_DOC_DIR}/${name}.gz
    COMMAND ${LISTHOP_GZIP} -n9 -f -k ${name}
    DEPENDS ${LISTHOP_DOC_DIR}/${name}
    WORKING_DIRECTORY ${LISTHOP_DOC_DIR} VERBATIM)
  list(APPEND compressed ${LISTHOP_DOC_DIR}/${name}.gz)
endforeach()
add_custom_target(listhop_documents ALL DEPENDS ${compressed})
