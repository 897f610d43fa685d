# What a Debian package holds beyond the plain install, made on the files
# CPack has staged for it, before they are packed (CPACK_PRE_BUILD_SCRIPTS):
# the licence as the copyright file, the changelog made from NEWS.md, the
# man page and the changelog compressed, the program stripped as Debian
# strips programs, and the lintian overrides. The CPACK_ZENTRIL_* variables
# come from CMakeLists.txt.

# Without dpkg-shlibdeps CPack would make a package with no Depends line at
# all, saying so in one line among many: stop instead.
find_program(ZENTRIL_SHLIBDEPS dpkg-shlibdeps)
if(NOT ZENTRIL_SHLIBDEPS)
  message(FATAL_ERROR
    "zentril: the package's Depends need dpkg-shlibdeps: apt-get install dpkg-dev")
endif()

set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_ZENTRIL_DOCDIR})

# The day of the week of a date, as the changelog's date line names it.
function(zentril_weekday year month day out)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  if(month LESS 3)
    math(EXPR year "${year} - 1")
  endif()
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  math(EXPR weekday
       "(${year} + ${year} / 4 - ${year} / 100 + ${year} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# NEWS.md in the form Debian's changelog takes: a release heading
# "## VERSION (YYYY-MM-DD)" gives the entry's first line and its date line,
# "- " an item, a line indented by two blanks the item's next line.
function(zentril_changelog news out)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  file(READ ${news} text)
  # One list element a line; semicolons and brackets would split or join
  # the elements, so they stand apart until the line is written.
  string(REPLACE ";" "<semicolon>" text "${text}")
  string(REPLACE "[" "<open>" text "${text}")
  string(REPLACE "]" "<close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(changelog "")
  set(trailer "")
  set(newest "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
      set(version ${CMAKE_MATCH_1})
      set(year ${CMAKE_MATCH_2})
      math(EXPR month "${CMAKE_MATCH_3}")
      math(EXPR day "${CMAKE_MATCH_4}")
      if(newest STREQUAL "")
        set(newest ${version})
      endif()
      zentril_weekday(${year} ${month} ${day} weekday)
      math(EXPR index "${month} - 1")
      list(GET months ${index} month_name)
      if(NOT trailer STREQUAL "")
        string(APPEND changelog "${trailer}\n")
      endif()
      string(APPEND changelog "zentril (${version}) unstable; urgency=medium\n\n")
      set(trailer
          "\n -- ${CPACK_PACKAGE_CONTACT}  ${weekday}, ${CMAKE_MATCH_4} ${month_name} ${year} 00:00:00 +0000\n")
    elseif(trailer STREQUAL "" OR line STREQUAL "")
      # The words before the first release, and the blank lines.
    elseif(line MATCHES "^- (.+)$")
      string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.+)$")
      string(APPEND changelog "    ${CMAKE_MATCH_1}\n")
    else()
      message(FATAL_ERROR "zentril: NEWS.md: not an item or its next line: ${line}")
    endif()
  endforeach()
  if(NOT newest STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR
      "zentril: NEWS.md's newest release is '${newest}', the package's ${CPACK_PACKAGE_VERSION}")
  endif()
  string(APPEND changelog "${trailer}")
  string(REPLACE "<semicolon>" ";" changelog "${changelog}")
  string(REPLACE "<open>" "[" changelog "${changelog}")
  string(REPLACE "<close>" "]" changelog "${changelog}")
  file(WRITE ${out} "${changelog}")
endfunction()

file(RENAME ${doc}/LICENSE ${doc}/copyright)
zentril_changelog(${CPACK_ZENTRIL_NEWS} ${doc}/changelog)
foreach(file ${doc}/changelog ${root}/${CPACK_ZENTRIL_MANDIR}/man1/zentril.1)
  # Best compression and no name or time stamp in the header, as Debian asks.
  execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(
  COMMAND ${CPACK_ZENTRIL_STRIP} --remove-section=.comment --remove-section=.note
          ${root}/${CPACK_ZENTRIL_BINDIR}/zentril
  COMMAND_ERROR_IS_FATAL ANY)
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_ZENTRIL_OVERRIDES} ${root}/share/lintian/overrides/zentril)
