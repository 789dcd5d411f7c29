# Installing the program (cmake --install, GNUInstallDirs, DESTDIR and the prefix honoured)
# and packaging it as a Debian package (cpack -G DEB): the program, its samples, the man
# page, the desktop entry, the icon, the AppStream metadata and the notes.
include(GNUInstallDirs)

# Named once, in the program's own sources: its version, and where it looks for the
# samples relative to its directory.
function(trolmer_source_text out file pattern)
  file(STRINGS ${CMAKE_SOURCE_DIR}/${file} line REGEX "${pattern}")
  string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" text "${line}")
  if(text STREQUAL "" OR text STREQUAL line)
    message(FATAL_ERROR "${file} names no ${pattern}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
trolmer_source_text(TROLMER_VERSION setup/version.h "^#define TROLMER_VERSION ")
trolmer_source_text(data_from_program setup/file_search.h "DATA_DIR_FROM_PROGRAM =")

# The samples go where the installed program looks for them, beside its bin/ directory
# (share/trolmer with the usual directories), whatever CMAKE_INSTALL_DATADIR says.
cmake_path(APPEND CMAKE_INSTALL_BINDIR ${data_from_program} OUTPUT_VARIABLE TROLMER_DATA_DIR)
cmake_path(NORMAL_PATH TROLMER_DATA_DIR)
string(REGEX REPLACE "/$" "" TROLMER_DATA_DIR "${TROLMER_DATA_DIR}")

# The release: its date goes into the man page, the AppStream release and the changelog.
set(TROLMER_RELEASE_DATE 2026-12-24)
# The AppStream component, which also names the desktop entry and the icon.
set(TROLMER_APP_ID io.github.trolmer.trolmer)
# The package's maintainer: the one Debian's tools use (DEBFULLNAME, DEBEMAIL) when set;
# the default address is reserved and reaches no one.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "trolmer maintainers <trolmer@maintainers.invalid>")
endif()
set(TROLMER_PACKAGE_MAINTAINER "${maintainer_default}" CACHE STRING
  "Maintainer of the Debian package: name <address>")
# udev's own rules directory under the prefix (/usr/lib/udev/rules.d for the package).
set(TROLMER_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
  "Where the USB bridge's udev rules go, relative to the prefix")

# The changelog wants the date as RFC 5322 does, with its day of the week (Sakamoto's
# method).
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" date_ok "${TROLMER_RELEASE_DATE}")
set(year ${CMAKE_MATCH_1})
math(EXPR month "${CMAKE_MATCH_2}")
math(EXPR day "${CMAKE_MATCH_3}")
set(month_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(day_names Sun Mon Tue Wed Thu Fri Sat)
math(EXPR month_index "${month} - 1")
list(GET month_offsets ${month_index} offset)
list(GET month_names ${month_index} month_name)
set(y ${year})
if(month LESS 3)
  math(EXPR y "${y} - 1")
endif()
math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
list(GET day_names ${weekday} day_name)
if(day LESS 10)
  set(day "0${day}")
endif()
set(TROLMER_CHANGELOG_DATE "${day_name}, ${day} ${month_name} ${year} 12:00:00 +0000")

set(packaging ${CMAKE_SOURCE_DIR}/packaging)
set(made ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging}/trolmer.desktop.in ${made}/${TROLMER_APP_ID}.desktop @ONLY)
configure_file(${packaging}/trolmer.metainfo.xml.in ${made}/${TROLMER_APP_ID}.metainfo.xml
  @ONLY)
configure_file(${packaging}/changelog.in ${made}/changelog @ONLY)

# The sample help file: the summary the help window shows without one, from the commands.
add_custom_command(OUTPUT ${made}/trolmvga.hlp
  COMMAND make_helpfile ${made}/trolmvga.hlp
  DEPENDS make_helpfile
  COMMENT "Writing the sample help file")
add_custom_target(trolmer_help_file ALL DEPENDS ${made}/trolmvga.hlp)

# The GOT read-only once the program has started.
target_link_options(trolmer PRIVATE LINKER:-z,relro LINKER:-z,now)
install(TARGETS trolmer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES
    ${CMAKE_SOURCE_DIR}/examples/trolmer.set
    ${CMAKE_SOURCE_DIR}/examples/trolmdet.cal
    ${CMAKE_SOURCE_DIR}/examples/bandpass_10m7.msk
    ${made}/trolmvga.hlp
  DESTINATION ${TROLMER_DATA_DIR})
install(FILES ${made}/${TROLMER_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${packaging}/trolmer.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${TROLMER_APP_ID}.svg)
install(FILES ${made}/${TROLMER_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/doc/printer-port-access.txt ${packaging}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The USB bridge's udev rules: every packaging/udev/*.rules.
file(GLOB udev_rules CONFIGURE_DEPENDS ${packaging}/udev/*.rules)
if(udev_rules)
  install(FILES ${udev_rules} DESTINATION ${TROLMER_UDEV_RULES_DIR})
endif()

# The man page names the directories of the prefix it is installed under, which is known
# only then (cpack installs under a prefix of its own). It and the changelog are compressed
# as Debian wants them, without a time stamp, in a folder of this install's own, since
# installs may run at once.
install(CODE "
  function(trolmer_installed_dir out dir)
    if(IS_ABSOLUTE \"\${dir}\")
      set(\${out} \"\${dir}\" PARENT_SCOPE)
    else()
      set(\${out} \"\${CMAKE_INSTALL_PREFIX}/\${dir}\" PARENT_SCOPE)
    endif()
  endfunction()
  trolmer_installed_dir(TROLMER_DATA_DIR \"${TROLMER_DATA_DIR}\")
  trolmer_installed_dir(TROLMER_DOC_DIR \"${CMAKE_INSTALL_DOCDIR}\")
  trolmer_installed_dir(man_dir \"${CMAKE_INSTALL_MANDIR}/man1\")
  set(TROLMER_VERSION \"${TROLMER_VERSION}\")
  set(TROLMER_RELEASE_DATE \"${TROLMER_RELEASE_DATE}\")
  file(MAKE_DIRECTORY \"${made}\")
  execute_process(COMMAND mktemp -d \"${made}/install-XXXXXX\" OUTPUT_VARIABLE work
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE mktemp_result)
  if(NOT mktemp_result EQUAL 0)
    message(FATAL_ERROR \"No folder for the man page in ${made}\")
  endif()
  configure_file(\"${CMAKE_SOURCE_DIR}/doc/trolmer.1.in\" \"\${work}/trolmer.1\" @ONLY)
  configure_file(\"${made}/changelog\" \"\${work}/changelog\" COPYONLY)
  foreach(page trolmer.1 changelog)
    execute_process(COMMAND gzip -9n \"\${work}/\${page}\" RESULT_VARIABLE gzip_result)
    if(NOT gzip_result EQUAL 0)
      message(FATAL_ERROR \"gzip of \${work}/\${page} failed: \${gzip_result}\")
    endif()
  endforeach()
  file(INSTALL \"\${work}/trolmer.1.gz\" DESTINATION \"\${man_dir}\")
  file(INSTALL \"\${work}/changelog.gz\" DESTINATION \"\${TROLMER_DOC_DIR}\")
  file(REMOVE_RECURSE \"\${work}\")
")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trolmer)
set(CPACK_PACKAGE_VERSION ${TROLMER_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "swept-frequency test instrument on the printer port")
# The summary is the description's first line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "trolmer drives a home-built swept-frequency test instrument on the PC's
printer port: a DDS generator and a logarithmic level detector read by a
12-bit ADC. It sweeps linearly or over up to five decades, calibrates the
detector and the generator, and draws the response on a 640 x 480,
16-colour screen, with eight trace memories, markers, a bandwidth and Q
panel, limit masks, CSV files and screen dumps.
.
Without hardware it runs against its built-in instrument simulator, and
scripted runs without a window serve for batch tests.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TROLMER_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window loads these when it opens, so no link names them for dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, libx11-6")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xvfb")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
