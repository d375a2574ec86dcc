# kiv_exports(target): a shared kivclient exports namespace kiv only
# (kivclient.map); a static one is left as it is.
function(kiv_exports target)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "SHARED_LIBRARY")
    return()
  endif()
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kivclient.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
