# Writes kavrinups.service at install time: only then is the prefix known that
# `cmake --install --prefix` or CPack installs into, and the unit has to name
# the binary where it ends up. Set by the install rule: KAVRIN_UNIT_TEMPLATE,
# KAVRIN_UNIT_WORK (a folder in the build tree), KAVRIN_BINDIR and
# KAVRIN_DOCDIR (relative to the prefix, or absolute).

# "/usr/" is "/usr" too.
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${CMAKE_INSTALL_PREFIX}")

foreach(dir BINDIR DOCDIR)
    if(IS_ABSOLUTE "${KAVRIN_${dir}}")
        set(full_${dir} "${KAVRIN_${dir}}")
    else()
        set(full_${dir} "${prefix}/${KAVRIN_${dir}}")
    endif()
endforeach()

# Debian's packages keep their units in /lib/systemd/system, systemd's
# compiled-in folder there; any other prefix has a folder systemd reads too
# (/usr/local/lib/systemd/system).
if(prefix STREQUAL "/usr")
    set(unit_dir "/lib/systemd/system")
else()
    set(unit_dir "${prefix}/lib/systemd/system")
endif()

set(KAVRIN_BINDIR "${full_BINDIR}")
set(KAVRIN_DOCDIR "${full_DOCDIR}")
configure_file("${KAVRIN_UNIT_TEMPLATE}" "${KAVRIN_UNIT_WORK}/kavrinups.service" @ONLY)
file(INSTALL "${KAVRIN_UNIT_WORK}/kavrinups.service" DESTINATION "${unit_dir}"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
