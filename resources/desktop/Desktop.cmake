# Desktop integration installed beside the executable: the .desktop entry, the icon in the hicolor
# theme (the SVG and PNGs rendered from it) and the AppStream metainfo with the release.
# No config.json is installed: one beside the executable would shadow the settings the player
# saves in the data folder.
include(GNUInstallDirs)

set(ORV_DESKTOP_SOURCE ${CMAKE_CURRENT_LIST_DIR})
set(ORV_ICON_SVG ${ORV_DESKTOP_SOURCE}/${ORV_APP_ID}.svg)
set(ORV_ICON_SIZES 16 24 32 48 64 128 256)

find_program(RSVG_CONVERT rsvg-convert)
if(NOT RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the icons; "
                      "scripts/setup installs it")
endif()

set(icon_pngs)
foreach(size IN LISTS ORV_ICON_SIZES)
  set(dir ${CMAKE_BINARY_DIR}/icons/${size}x${size})
  set(png ${dir}/${ORV_APP_ID}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${ORV_ICON_SVG}
    DEPENDS ${ORV_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(orv_icons ALL DEPENDS ${icon_pngs})
# Whatever builds the launcher can install it.
add_dependencies(OrvLauncher orv_icons)

configure_file(${ORV_DESKTOP_SOURCE}/${ORV_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/${ORV_APP_ID}.metainfo.xml @ONLY)

install(TARGETS OrvLauncher RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ORV_DESKTOP_SOURCE}/${ORV_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ORV_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/${ORV_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
