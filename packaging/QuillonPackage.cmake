# What cpack -G DEB puts in the packages' control files: one package per install
# component.  Dependencies on the system's libraries come from the shared libraries
# the programs use (dpkg-shlibdeps, from dpkg-dev).
set(CPACK_GENERATOR DEB)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/description-cli.txt QUILLON_CLI_DESCRIPTION)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/description-wizard.txt QUILLON_WIZARD_DESCRIPTION)
string(STRIP "${QUILLON_CLI_DESCRIPTION}" QUILLON_CLI_DESCRIPTION)
string(STRIP "${QUILLON_WIZARD_DESCRIPTION}" QUILLON_WIZARD_DESCRIPTION)
set(CPACK_PACKAGE_NAME quillon-upgrade)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillon)
set(CPACK_PACKAGE_CONTACT "Quillon Upgrade Wizard team <upgrade-wizard@quillon.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli)
if(TARGET Upgrade)
  list(APPEND CPACK_COMPONENTS_ALL wizard)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The command line, the simulator, the private libraries and the sample work folder.
set(CPACK_DEBIAN_CLI_PACKAGE_NAME quillon-upgrade)
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "firmware upgrade of Quillon measuring interfaces (command line)\n${QUILLON_CLI_DESCRIPTION}")
# The wizard: Qt, the launcher, the desktop entry.  Japanese texts need a CJK font;
# Qt's own buttons and dialogs speak the user's language with Qt's translations.
set(CPACK_DEBIAN_WIZARD_PACKAGE_NAME quillon-upgrade-wizard)
set(CPACK_DEBIAN_WIZARD_PACKAGE_DEPENDS "quillon-upgrade (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WIZARD_PACKAGE_RECOMMENDS
  "fonts-noto-cjk | fonts-ipafont-gothic | fonts-vlgothic | fonts-wqy-microhei, qt6-translations-l10n")
set(CPACK_COMPONENT_WIZARD_DESCRIPTION
  "firmware upgrade wizard for Quillon measuring interfaces\n${QUILLON_WIZARD_DESCRIPTION}")

# The programs' own libraries are in quillon-upgrade, not in any package of the
# system: dpkg-shlibdeps finds them in the build and needs no package for them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/serial ${PROJECT_BINARY_DIR}/platform)
# Directories root:root 0755, as Debian wants, whatever the build machine's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
