# Packages: the Debian package through CPack (`cpack -G DEB` in the build tree, as
# scripts/test-packages does), and the facts that packaging/render fills into the Windows
# release manifests.

# The release facts for packaging/render, one NAME=VALUE per line.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/release-facts CONTENT [=[
VERSION=@KEST_VERSION@
LICENSE=@KEST_LICENSE@
COPYRIGHT=@KEST_COPYRIGHT@
HOMEPAGE=@KEST_HOMEPAGE@
LICENSE_URL=@KEST_LICENSE_URL@
ISSUES_URL=@KEST_ISSUES_URL@
RELEASE_URL=@KEST_RELEASE_URL@
]=] @ONLY)

if(CMAKE_CROSSCOMPILING)
  return()
endif()

set(KEST_MAINTAINER "Kestor maintainers <maintainers@users.noreply.c-seed-0fe22bf2.example>"
  CACHE STRING "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kest)
set(CPACK_PACKAGE_VERSION ${KEST_VERSION})
set(CPACK_PACKAGE_VENDOR Kestor)
set(CPACK_PACKAGE_CONTACT ${KEST_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console tool for everyday PDF and image chores")
set(CPACK_PACKAGE_DESCRIPTION [=[
kest turns a directory of PNG and JPEG images into one PDF, merges PDF
files into one file with a bookmark per input, and splits a PDF into
files of a fixed number of pages or one file per top-level bookmark.
Every output file is written whole, so a failed run never leaves a
partial PDF.]=])
# Installed as root would: under /usr, directories 0755, binaries stripped.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package holds the program's component and Debian's papers in place of the plain ones.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL kest debian)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KEST_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(KEST_HOMEPAGE)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KEST_HOMEPAGE})
endif()
# Before the package is made: the staged tree must be complete, the changelog must
# describe this version, and the program is stripped as Debian's packages are.
set(KEST_PACKAGE_CHECK_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/debian/changelog)
configure_file(${PROJECT_SOURCE_DIR}/cmake/prepare_package.cmake.in ${PROJECT_BINARY_DIR}/prepare_package.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/prepare_package.cmake)
include(CPack)
