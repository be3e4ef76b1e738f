# The Debian package (scripts/package): the binaries, the text recognition
# plugin and the documentation, with the dependencies dpkg-shlibdeps finds
# from the libraries they link, and the English OCR data the plugin reads.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskbridge)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "deskbridge developers <deskbridge@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lets an agent see and operate the Linux desktop")
set(CPACK_PACKAGE_DESCRIPTION "deskbridge reads requests on stdin and answers on stdout to see and operate\n\
an X11 desktop through AT-SPI2, XTest and screen capture. deskbridge speaks\n\
newline-delimited JSON; deskbridge-mcp is the same as an MCP server over stdio;\n\
deskbridge-sim runs on a simulated desktop; deskbridge-record writes the desktop\n\
as a scene for it.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "at-spi2-core")
set(CPACK_STRIP_FILES ON)
include(CPack)
