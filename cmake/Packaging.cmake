# Installed documentation and the Debian package: `cpack -G DEB` in the build folder gives
# tovrex_<version>_amd64.deb.

# Debian ships manual pages and the changelog gzip-compressed; -n leaves out the name and time, so
# the same sources give the same package.
find_program(TOVREX_GZIP gzip REQUIRED)
function(tovrex_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${output}.tmp
    COMMAND ${TOVREX_GZIP} -9nf ${output}.tmp
    COMMAND ${CMAKE_COMMAND} -E rename ${output}.tmp.gz ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(TOVREX_DOC_OUT ${PROJECT_BINARY_DIR}/doc)
set(TOVREX_MAN_PAGES tovrex-cli)
if(TOVREX_BUILD_GUI)
  list(APPEND TOVREX_MAN_PAGES tovrex)
endif()
set(TOVREX_DOC_FILES)
foreach(page IN LISTS TOVREX_MAN_PAGES)
  tovrex_gzip(${PROJECT_SOURCE_DIR}/docs/${page}.1 ${TOVREX_DOC_OUT}/${page}.1.gz)
  list(APPEND TOVREX_DOC_FILES ${TOVREX_DOC_OUT}/${page}.1.gz)
  install(FILES ${TOVREX_DOC_OUT}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The changelog's newest entry names the version being built; a version raised without an entry
# would ship a changelog that contradicts the package.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog TOVREX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT TOVREX_CHANGELOG_TOP MATCHES "^tovrex \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with '${TOVREX_CHANGELOG_TOP}'; "
                      "its newest entry must be for version ${PROJECT_VERSION}")
endif()
tovrex_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${TOVREX_DOC_OUT}/changelog.gz)
list(APPEND TOVREX_DOC_FILES ${TOVREX_DOC_OUT}/changelog.gz)
add_custom_target(tovrex_docs ALL DEPENDS ${TOVREX_DOC_FILES})
install(FILES ${TOVREX_DOC_OUT}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tovrex)
set(CPACK_PACKAGE_VENDOR "Tovrex")
set(CPACK_PACKAGE_CONTACT "Tovrex developers <maintainers@tovrex.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "send the SysEx messages of MIDI files to a MIDI output")
# Lines of at most 80 columns, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "Loads patch and set-up dumps into hardware synthesizers: every System
Exclusive message of every Standard MIDI File in a folder, with the files' own
timing, over ALSA (raw MIDI and sequencer) or JACK. A message is never cut or
dropped in silence: one that cannot be delivered whole ends the send with an
error.
.
Comes with a window (tovrex) and a terminal program (tovrex-cli).")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps (package dpkg-dev), read off the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-liberation2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "jackd2 | pipewire-jack")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

# A package made from a sanitizer or fuzzing build is never shipped; checking one says nothing.
if(TOVREX_BUILD_TESTS AND TOVREX_SANITIZE STREQUAL "" AND NOT TOVREX_BUILD_FUZZ)
  add_test(NAME package_lintian_clean
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/package/check-package.sh ${CMAKE_CPACK_COMMAND}
                   ${PROJECT_BINARY_DIR} ${PROJECT_BINARY_DIR}/tests/package)
  set_tests_properties(package_lintian_clean PROPERTIES LABELS package TIMEOUT 300)
endif()
