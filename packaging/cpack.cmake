# The Debian package: "make deb" (cpack -G DEB in the build folder) writes
# kestrin_<version>_amd64.deb. The libraries the executables link are found by dpkg-shlibdeps;
# what they start or load at run time is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrin)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "kestrin dev <dev@kestrin.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill, preview and export Chinese official documents")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KESTRIN_HOMEPAGE}")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "墨衡 (kestrin) prepares Chinese official documents (公文) on fixed red-header
layouts: pick a template, fill its fields by hand or let a language model
extract them from a source document, look at the real printed layout and
export Word or PDF. The package holds the desktop program kestrin-ui and the
command-line tool kestrin for scripts and batches.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The office engine loads LibreOffice through LibreOfficeKit (libreoffice-core), lays out with
# Writer, reads spreadsheets with Calc; the templates want the CJK faces; Qt's own dialogs
# speak Chinese with its translations; the key lives in a Secret Service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-core-nogui | libreoffice-core, fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk-extra, gnome-keyring | kwalletmanager")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
