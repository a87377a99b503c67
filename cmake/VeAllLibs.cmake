# Every project library that exists, lowest layer last, for tools that link "everything"
# (fuzz targets, benchmarks); the linker keeps only what a program uses.
set(VE_ALL_LIBS "")
foreach(lib rm_plugin rm_samplelib rm_query rm_containers rm_library ve_host zb_tools zb_filters zb_sqlaccess zb_storage zb_collections platform)
  if(TARGET ${lib})
    list(APPEND VE_ALL_LIBS ${lib})
  endif()
endforeach()
