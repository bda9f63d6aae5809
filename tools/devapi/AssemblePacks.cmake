# cmake -DSOURCE=<packs> -DDEST=<served packs> -DJAR=<game jar> -P AssemblePacks.cmake
# Copies every pack folder of SOURCE into an emptied DEST and adds the game to each.
file(REMOVE_RECURSE ${DEST})
file(MAKE_DIRECTORY ${DEST})
file(GLOB packs LIST_DIRECTORIES true ${SOURCE}/*)
foreach(pack IN LISTS packs)
  if(IS_DIRECTORY ${pack})
    get_filename_component(id ${pack} NAME)
    file(COPY ${pack} DESTINATION ${DEST})
    file(COPY ${JAR} DESTINATION ${DEST}/${id}/libraries/orv)
  endif()
endforeach()
# The keys each pack adds to its manifest, beside its folder.
file(GLOB keys ${SOURCE}/*.keys.json)
if(keys)
  file(COPY ${keys} DESTINATION ${DEST})
endif()
