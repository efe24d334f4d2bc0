# What `cmake --install` puts where, in three components:
#   kest     the program, its man page, the completion scripts and the README;
#   papers   LICENSE and THIRD-PARTY-NOTICES.txt in the documentation folder;
#   debian   the copyright file and changelog of the Debian package, which replace the
#            papers there (installed only when asked for, as cmake/package.cmake does).
include(GNUInstallDirs)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME kest)
set(KEST_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS kest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The licence papers, written from the one list of third-party components.
set(KEST_NOTICES ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
set(KEST_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
file(GLOB KEST_THIRD_PARTY CONFIGURE_DEPENDS ${KEST_PACKAGING_DIR}/third-party/*)
set(KEST_NOTICES_COMMAND Python3::Interpreter ${KEST_PACKAGING_DIR}/notices.py)
set(KEST_NOTICES_FACTS --license ${KEST_LICENSE} --copyright ${KEST_COPYRIGHT})
add_custom_command(OUTPUT ${KEST_NOTICES}
  COMMAND ${KEST_NOTICES_COMMAND} text ${KEST_NOTICES} --version ${KEST_VERSION} ${KEST_NOTICES_FACTS}
  DEPENDS ${KEST_PACKAGING_DIR}/notices.py ${KEST_THIRD_PARTY}
  COMMENT "Writing THIRD-PARTY-NOTICES.txt"
  VERBATIM)
add_custom_target(kest_notices ALL DEPENDS ${KEST_NOTICES})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${KEST_NOTICES} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT papers)

# A cross-compiled tool cannot run here, and Windows has no use for the man page and the
# shell scripts below: such builds go without them.
if(CMAKE_CROSSCOMPILING)
  return()
endif()

# The man page: the mdoc source with the version filled in, compressed as Debian wants.
find_program(KEST_GZIP gzip REQUIRED)
set(KEST_MAN_PAGE ${PROJECT_BINARY_DIR}/man/kest.1)
configure_file(${PROJECT_SOURCE_DIR}/doc/kest.1.in ${KEST_MAN_PAGE} @ONLY)
add_custom_command(OUTPUT ${KEST_MAN_PAGE}.gz
  COMMAND ${KEST_GZIP} -9 -n -k -f ${KEST_MAN_PAGE}
  DEPENDS ${KEST_MAN_PAGE}
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(kest_man_page ALL DEPENDS ${KEST_MAN_PAGE}.gz)
install(FILES ${KEST_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completion scripts, written by the built tool at build time.
set(KEST_COMPLETION_DIR ${PROJECT_BINARY_DIR}/completions)
file(CONFIGURE OUTPUT ${KEST_COMPLETION_DIR}/write_script.cmake CONTENT [=[
execute_process(COMMAND "${KEST}" completion "${KEST_SHELL}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "kest completion ${KEST_SHELL} failed: ${status}")
endif()
]=] @ONLY)
set(KEST_COMPLETION_SCRIPTS)
foreach(shell bash zsh fish)
  set(script ${KEST_COMPLETION_DIR}/kest.${shell})
  add_custom_command(OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -DKEST=$<TARGET_FILE:kest> -DKEST_SHELL=${shell} -DOUTPUT=${script}
            -P ${KEST_COMPLETION_DIR}/write_script.cmake
    DEPENDS kest ${KEST_COMPLETION_DIR}/write_script.cmake
    COMMENT "Writing the ${shell} completion script"
    VERBATIM)
  list(APPEND KEST_COMPLETION_SCRIPTS ${script})
endforeach()
add_custom_target(kest_completion_scripts ALL DEPENDS ${KEST_COMPLETION_SCRIPTS})
# Where each shell looks depends on the prefix of the installation, which
# `cmake --install --prefix` may change after configuring: the script decides then.
install(CODE "set(KEST_COMPLETION_DIR \"${KEST_COMPLETION_DIR}\")
set(KEST_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_completions.cmake)

# The Debian package's copyright file and changelog.
add_custom_command(OUTPUT ${KEST_DEBIAN_COPYRIGHT}
  COMMAND ${KEST_NOTICES_COMMAND} copyright ${KEST_DEBIAN_COPYRIGHT} ${KEST_NOTICES_FACTS} --homepage "${KEST_HOMEPAGE}"
  DEPENDS ${KEST_PACKAGING_DIR}/notices.py ${KEST_THIRD_PARTY}
  COMMENT "Writing the Debian copyright file"
  VERBATIM)
set(KEST_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog)
configure_file(${KEST_PACKAGING_DIR}/debian/changelog ${KEST_DEBIAN_CHANGELOG} COPYONLY)
add_custom_command(OUTPUT ${KEST_DEBIAN_CHANGELOG}.gz
  COMMAND ${KEST_GZIP} -9 -n -k -f ${KEST_DEBIAN_CHANGELOG}
  DEPENDS ${KEST_DEBIAN_CHANGELOG}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(kest_debian_papers ALL DEPENDS ${KEST_DEBIAN_COPYRIGHT} ${KEST_DEBIAN_CHANGELOG}.gz)
install(FILES ${KEST_DEBIAN_COPYRIGHT} ${KEST_DEBIAN_CHANGELOG}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
