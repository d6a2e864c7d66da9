# The .deb installs under /usr; the tarball stays relocatable.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # Each package's summary is the first line of its own description: with this set, CPack
  # would put the same one above all of them.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
endif()
