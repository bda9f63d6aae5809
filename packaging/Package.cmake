# The Debian package, built by CPack from every install rule of the project (scripts/package).
# Run-time dependencies are not listed here: dpkg-shlibdeps reads them off the installed binaries.
# The package ships no maintainer scripts, so installing or purging it never touches a player's
# data folder; the icon cache and the desktop database are refreshed by their own dpkg triggers.
include(GNUInstallDirs)

set(ORV_DEB_NAME orvlauncher)
set(ORV_DEB_MAINTAINER "Orv <launcher@orv.example>")
set(ORV_DEB_HOMEPAGE https://orv.example)
set(ORV_DEB_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${ORV_DEB_NAME})
set(ORV_DEB_OUT ${CMAKE_BINARY_DIR}/packaging)

# Debian wants compressed documents without a timestamp in the gzip header (reproducible builds),
# which plain gzip -9n gives.
find_program(ORV_GZIP gzip REQUIRED)
function(orv_gzip_document source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${ORV_GZIP} -9nc ${source} > ${output}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# The changelog entry of this release, dated by the release date of the project.
string(TIMESTAMP ORV_DEB_CHANGELOG_DATE "%a, %d %b %Y 12:00:00 +0000" UTC)
if(ORV_RELEASE_DATE MATCHES "^([0-9]+)-([0-9]+)-([0-9]+)$")
  execute_process(
    COMMAND date -u -R -d "${ORV_RELEASE_DATE} 12:00:00"
    OUTPUT_VARIABLE ORV_DEB_CHANGELOG_DATE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE date_result)
  if(NOT date_result EQUAL 0)
    message(FATAL_ERROR "Cannot format the release date ${ORV_RELEASE_DATE}")
  endif()
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${ORV_DEB_OUT}/changelog @ONLY)
orv_gzip_document(${ORV_DEB_OUT}/changelog ${ORV_DEB_OUT}/changelog.gz)

set(man_pages)
foreach(page OrvLauncher orv-pack)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${page}.6.in ${ORV_DEB_OUT}/${page}.6 @ONLY)
  orv_gzip_document(${ORV_DEB_OUT}/${page}.6 ${ORV_DEB_OUT}/${page}.6.gz)
  list(APPEND man_pages ${ORV_DEB_OUT}/${page}.6.gz)
endforeach()

add_custom_target(orv_package_documents ALL DEPENDS ${ORV_DEB_OUT}/changelog.gz ${man_pages})

install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${ORV_DEB_OUT}/changelog.gz
        DESTINATION ${ORV_DEB_DOCDIR})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ORV_DEB_NAME})
set(CPACK_PACKAGE_VENDOR Orv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ORV_DEB_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ORV_DEB_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "launcher for the Orv community's Minecraft servers")
# Lines of at most 80 characters, as terminals show them.
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "OrvLauncher signs a player in with the community account, lists the"
  "community's servers and starts the game on the chosen one."
  ""
  "Before a game starts it brings the server's client pack up to date,"
  "downloading only missing or changed files and checking each against its"
  "SHA-256 digest, and finds or downloads the Java runtime the pack needs."
  "The session is kept in the desktop's keyring.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORV_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORV_DEB_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The desktop's keyring keeps the session; without a Secret Service it falls back to a private file.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnome-keyring)
# A pack's Java is downloaded when the machine has none of the right version.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS openjdk-17-jre)

include(CPack)
