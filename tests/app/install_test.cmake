# Installs the build into a fresh prefix and plays one level with the installed binary, which
# must find its assets there without --assets (run from a folder with no assets in reach).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/cwd)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
foreach(f bin/brovana share/brovana/assets/scenes/game.json
          share/applications/brovana.desktop share/icons/hicolor/scalable/apps/brovana.svg)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
execute_process(COMMAND ${WORK}/prefix/bin/brovana play --headless --autoplay --levels 1
                        --data-dir ${WORK}/data
                WORKING_DIRECTORY ${WORK}/cwd RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "level 1: won")
  message(FATAL_ERROR "installed brovana: exit ${rc}\n${out}\n${err}")
endif()
