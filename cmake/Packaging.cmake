# Installation layout and the Debian package (scripts/package runs cpack).
#
# Both programs go to bin/: the app finds its backend next to its own executable. The
# desktop entry, the AppStream metainfo and the brand icon in the usual sizes let software
# centres and menus show the program.
include(GNUInstallDirs)

set(VELLUMAR_APP_ID ai.vellumar.Vellumar)

# The icon theme is drawn by the app's own code (the brand mark), so it always matches.
set(VELLUMAR_ICON_ROOT ${CMAKE_BINARY_DIR}/icons)
set(VELLUMAR_ICON_STAMP ${VELLUMAR_ICON_ROOT}/.complete)
add_custom_command(OUTPUT ${VELLUMAR_ICON_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:vellumar_screenshot> --icon-theme ${VELLUMAR_ICON_ROOT} ${VELLUMAR_APP_ID}
  COMMAND ${CMAKE_COMMAND} -E touch ${VELLUMAR_ICON_STAMP}
  DEPENDS vellumar_screenshot
  COMMENT "Drawing the desktop icons")
add_custom_target(vellumar_icons ALL DEPENDS ${VELLUMAR_ICON_STAMP})

configure_file(${PROJECT_SOURCE_DIR}/packaging/linux/${VELLUMAR_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${VELLUMAR_APP_ID}.metainfo.xml @ONLY)

install(TARGETS vellumar_ui vellumar_backend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/${VELLUMAR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VELLUMAR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${VELLUMAR_ICON_ROOT}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The licence of the programs, and the notices of the fonts built into them.
set(VELLUMAR_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/vellumar-ai)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/linux/copyright DESTINATION ${VELLUMAR_PACKAGE_DOCDIR})
install(FILES ${VELLUMAR_FONT_DIR}/Outfit-OFL.txt ${VELLUMAR_FONT_DIR}/Inter-copyright.txt
              ${VELLUMAR_FONT_DIR}/MaterialIcons-copyright.txt ${VELLUMAR_FONT_DIR}/DejaVu-copyright.txt
        DESTINATION ${VELLUMAR_PACKAGE_DOCDIR}/fonts)

# cpack installs what is built; scripts/package builds only the programs and the icons
# instead of the whole tree with its tests.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vellumar-ai)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vellumar AI")
set(CPACK_PACKAGE_CONTACT "Vellumar AI <support@vellumar.ai>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Private document filing: PDFs from an inbox folder into an organised archive")
set(CPACK_PACKAGE_DESCRIPTION
  "Vellumar AI reads every PDF saved into an inbox folder, extracts its fields with a local
language model (Ollama, optional) or built-in rules, and files it into an archive tree, or into a
review queue when it is unsure. Text recognition and extraction run on this computer.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION office)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# Shared libraries are found by dpkg-shlibdeps; what is loaded at run time without being
# linked is named here: the window-system plug-ins of Qt and the English text-recognition data.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, xdg-utils")
include(CPack)
