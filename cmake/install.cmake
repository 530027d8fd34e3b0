# Installation and Debian packaging (CPack).
#
#   cmake --install build --prefix P    P/bin/Kestravin, P/share/man/man1/Kestravin.1,
#                                       README and examples in P/share/doc/kestravin
#   (cd build && cpack -G DEB)          kestravin_<version>_<arch>.deb
#
# Included at the end of the top-level CMakeLists.txt, after the Kestravin
# target is defined.

# Debian's name for the package, and so for its documentation directory,
# is lower case. A value given on the command line wins.
set(CMAKE_INSTALL_DOCDIR "share/doc/kestravin" CACHE PATH "Documentation (share/doc/kestravin)")
include(GNUInstallDirs)

install(TARGETS Kestravin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page names the documentation directory, so it is written when it
# is installed, when the prefix is known (cmake --install --prefix, or the
# package's /usr), not when the build is configured. The copy in the build
# tree, for the man page check, names the configured prefix.
set(KESTRAVIN_MAN_IN ${CMAKE_CURRENT_LIST_DIR}/../doc/Kestravin.1.in)
set(KESTRAVIN_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
configure_file(${KESTRAVIN_MAN_IN} ${CMAKE_BINARY_DIR}/doc/Kestravin.1 @ONLY)
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(kestravin_doc_dir_code "${CMAKE_INSTALL_DOCDIR}")
else()
  set(kestravin_doc_dir_code "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(KESTRAVIN_DOC_DIR \"${kestravin_doc_dir_code}\")
  configure_file(\"${KESTRAVIN_MAN_IN}\" \"${CMAKE_BINARY_DIR}/doc/install/Kestravin.1\" @ONLY)
")
install(FILES ${CMAKE_BINARY_DIR}/doc/install/Kestravin.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(kestravin_top ${CMAKE_CURRENT_LIST_DIR}/..)
install(FILES ${kestravin_top}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Every example file, whatever is added later (examples/cluster/ too).
install(DIRECTORY ${kestravin_top}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# A cross build's binary cannot be asked for its --help here; the native
# build checks the same page.
if(KESTRAVIN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME man_page
    COMMAND bash ${kestravin_top}/scripts/man_check.sh $<TARGET_FILE:Kestravin> ${CMAKE_BINARY_DIR}/doc/Kestravin.1)
  # The check needs man(1) to render the page; without it the test says so
  # and is skipped.
  set_tests_properties(man_page PROPERTIES SKIP_RETURN_CODE 77)
endif()

set(CPACK_PACKAGE_NAME kestravin)
set(CPACK_PACKAGE_VENDOR "Kestravin developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "all-pairs global alignment of TIR sequences into an edge list")
set(CPACK_PACKAGE_DESCRIPTION "\
Kestravin scores every pair of lines of a TIR list (one DNA sequence per
line, such as the terminal inverted repeats of candidate transposons) by
Needleman-Wunsch global alignment, on the same strand and against the
reverse complement, and writes an edge list i, j, score, SameStrand or
DiffStrand for every pair that reaches a cut-off, ready for clustering into
families with mcl, igraph or NetworkX. It scores many pairs at once in
vector registers (AVX-512, AVX2, SSE4.1 or portable code, chosen at run
time), on many threads, and splits a run into parts for a cluster.")
set(KESTRAVIN_PACKAGE_MAINTAINER "Kestravin developers <kestravin@invalid>"
  CACHE STRING "Maintainer field of the Debian package")
set(KESTRAVIN_HOMEPAGE "" CACHE STRING "Homepage field of the Debian package (left out when empty)")
set(CPACK_PACKAGE_CONTACT "${KESTRAVIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRAVIN_PACKAGE_MAINTAINER}")
if(KESTRAVIN_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRAVIN_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# "kestravin_0.2.0_amd64.deb", from the package's own fields.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Dependencies from the libraries the binary links (dpkg-shlibdeps), so a
# new link (zlib, zstd, ...) shows up without editing a list here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Install into the staging tree with DESTDIR and the package's own prefix,
# so that the man page, written at install time, names /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
