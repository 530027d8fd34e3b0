# Installation and Debian packaging (CPack).
#
#   cmake --install build --prefix P    P/bin/Kestravin, P/share/man/man1/Kestravin.1.gz,
#                                       README, doc/*.md, copyright, changelog.gz and
#                                       examples in P/share/doc/kestravin; the Snakemake
#                                       workflow and the cluster scripts it runs in
#                                       P/share/kestravin/{snakemake,cluster}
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

set(kestravin_top ${CMAKE_CURRENT_LIST_DIR}/..)

# The man page and the changelog go compressed, as Debian's policy wants
# them. gzip -n leaves out the name and time stamp, so the package's bytes
# depend on the text alone.
find_program(KESTRAVIN_GZIP gzip REQUIRED)
function(kestravin_install_gzipped source destination)
  get_filename_component(name ${source} NAME)
  install(CODE "
    execute_process(COMMAND \"${KESTRAVIN_GZIP}\" -9nc \"${source}\"
      OUTPUT_FILE \"${CMAKE_BINARY_DIR}/doc/install/${name}.gz\" RESULT_VARIABLE gzip_status)
    if(gzip_status)
      message(FATAL_ERROR \"gzip ${source}: \${gzip_status}\")
    endif()
  ")
  install(FILES ${CMAKE_BINARY_DIR}/doc/install/${name}.gz DESTINATION ${destination})
endfunction()
kestravin_install_gzipped(${CMAKE_BINARY_DIR}/doc/install/Kestravin.1 ${CMAKE_INSTALL_MANDIR}/man1)
kestravin_install_gzipped(${kestravin_top}/doc/changelog ${CMAKE_INSTALL_DOCDIR})

# Debian's copyright file in its machine-readable form, made from LICENSE so
# that the two cannot disagree: the notice line gives the holder, the text
# after it the licence (MIT, which Debian calls Expat), each line indented
# by one space and a blank line written " .".
set(KESTRAVIN_LICENSE ${kestravin_top}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KESTRAVIN_LICENSE})
file(STRINGS ${KESTRAVIN_LICENSE} license_lines)
set(license_holder "")
set(license_body "")
foreach(line IN LISTS license_lines)
  if(license_holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(license_holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    string(APPEND license_body " .\n")
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE "^ \\.\n" "" license_body "${license_body}")
if(license_holder STREQUAL "" OR license_body STREQUAL "")
  message(FATAL_ERROR "${KESTRAVIN_LICENSE} has no \"Copyright (c) ...\" line followed by the licence text")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kestravin

Files: *
Copyright: ${license_holder}
License: Expat
${license_body}")
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

install(FILES ${kestravin_top}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The manual and the other pages the README links to, in doc/ beside it so
# that the relative links between them still work once installed.
install(FILES
    ${kestravin_top}/doc/usage.md
    ${kestravin_top}/doc/clusters.md
    ${kestravin_top}/doc/recipes.md
    ${kestravin_top}/doc/performance.md
    ${kestravin_top}/doc/development.md
    ${kestravin_top}/doc/kernels.md
    ${kestravin_top}/doc/python.md
    ${kestravin_top}/doc/cutoff.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/doc)
# Every example file, whatever is added later (examples/cluster/ too), with
# the modes it has in the repository: the cluster scripts stay runnable.
install(DIRECTORY ${kestravin_top}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS)
# The workflow to run, not only to read: share/doc may be left out of an
# installation (dpkg's path filters on slim images), share/kestravin is not.
# The Snakefile finds concat.sh in ../cluster/ beside it, as in the clone.
install(DIRECTORY ${kestravin_top}/examples/snakemake/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestravin/snakemake
  USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${kestravin_top}/examples/cluster/ DESTINATION ${CMAKE_INSTALL_DATADIR}/kestravin/cluster
  USE_SOURCE_PERMISSIONS)

# A cross build's binary cannot be asked for its --help here; the native
# build checks the same page.
if(KESTRAVIN_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME man_page
    COMMAND bash ${kestravin_top}/scripts/man_check.sh $<TARGET_FILE:Kestravin> ${CMAKE_BINARY_DIR}/doc/Kestravin.1)
  # The check needs man(1) to render the page; without it the test says so
  # and is skipped.
  set_tests_properties(man_page PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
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
vector registers (AVX-512, AVX2, SSE4.1, NEON or portable code, chosen at run
time), on many threads, and splits a run into parts for a cluster.")
set(KESTRAVIN_PACKAGE_MAINTAINER "Kestravin developers <maintainers@kestravin.org>"
  CACHE STRING "Maintainer field of the Debian package")
# Build trees configured before kept the old placeholder in their cache,
# whose .invalid host lintian rightly rejects.
if(KESTRAVIN_PACKAGE_MAINTAINER STREQUAL "Kestravin developers <kestravin@invalid>")
  set_property(CACHE KESTRAVIN_PACKAGE_MAINTAINER PROPERTY VALUE "Kestravin developers <maintainers@kestravin.org>")
endif()
set(KESTRAVIN_HOMEPAGE "" CACHE STRING "Homepage field of the Debian package (left out when empty)")
set(CPACK_PACKAGE_CONTACT "${KESTRAVIN_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KESTRAVIN_PACKAGE_MAINTAINER}")
if(KESTRAVIN_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRAVIN_HOMEPAGE}")
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# "kestravin_0.3.0_amd64.deb", from the package's own fields.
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
