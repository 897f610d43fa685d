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

# The Depends of a cross build's package (CMakeLists.txt sets the cross
# library folder). dpkg-shlibdeps works them out, for the package's
# architecture, from the cross toolchain's libraries and what their
# packages (NAME-ARCH-cross) say of them; CPack's own run would look at this
# machine's. A machine of that architecture has the same libraries under
# their own names, so the names lose the -ARCH-cross and the :ARCH (the
# package's own architecture). A library whose package gives no lowest
# version (libstdc++6) needs the version the program was linked against,
# without its Debian revision. CPack writes the control file after this
# script, which runs in its scope, from CPACK_DEBIAN_PACKAGE_DEPENDS.
if(CPACK_ZENTRIL_CROSS_LIBDIR)
  if(NOT CPACK_ZENTRIL_CROSS_DYNAMIC)
    message(FATAL_ERROR "zentril: a cross build's Debian package holds the program \
linked against the target's shared libraries: configure with -DZENTRIL_CROSS_DYNAMIC=ON \
(a program linked with -static is no Debian package; the static tarball is \
-DZENTRIL_STATIC=ON)")
  endif()
  set(arch ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  # dpkg-shlibdeps asks for a source package's debian/control where it runs
  # and a DEBIAN folder above the program, as CPack's own run gives it; both
  # go again before the files are packed.
  set(package_dir ${CPACK_TEMPORARY_DIRECTORY})
  file(WRITE ${package_dir}/debian/control "")
  file(MAKE_DIRECTORY ${package_dir}/DEBIAN)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${arch}
            ${ZENTRIL_SHLIBDEPS} -O -l${CPACK_ZENTRIL_CROSS_LIBDIR}
            -e${root}/${CPACK_ZENTRIL_BINDIR}/zentril
    WORKING_DIRECTORY ${package_dir}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${package_dir}/debian ${package_dir}/DEBIAN)
  string(REGEX REPLACE "^shlibs:Depends=" "" found "${found}")
  string(REPLACE "-${arch}-cross" "" found "${found}")
  string(REPLACE ":${arch}" "" found "${found}")
  string(REPLACE ", " ";" found "${found}")
  set(depends "")
  foreach(entry IN LISTS found)
    if(NOT entry MATCHES "\\(")
      execute_process(COMMAND dpkg-query -W -f=\${Version} ${entry}-${arch}-cross
                      OUTPUT_VARIABLE linked COMMAND_ERROR_IS_FATAL ANY)
      string(REGEX REPLACE "-[^-]*$" "" linked "${linked}")
      set(entry "${entry} (>= ${linked})")
    endif()
    list(APPEND depends "${entry}")
  endforeach()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
  message(STATUS "zentril: Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
endif()
