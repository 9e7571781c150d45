# The include trees of the layers: for the layer at position N of LAYERS, a
# directory under the build tree with a link for each of the layers 0..N
# pointing to its source directory. KVAR_LAYER_INCLUDE_<layer> is set to the
# tree of each layer.
function(kvar_layer_include_trees layers)
  set(visible "")
  foreach(layer IN LISTS layers)
    list(APPEND visible ${layer})
    set(tree ${CMAKE_BINARY_DIR}/layers/${layer})
    file(MAKE_DIRECTORY ${tree})
    foreach(seen IN LISTS visible)
      if(NOT EXISTS ${tree}/${seen})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${seen} ${tree}/${seen} SYMBOLIC)
      endif()
    endforeach()
    set(KVAR_LAYER_INCLUDE_${layer} ${tree} PARENT_SCOPE)
  endforeach()
endfunction()
