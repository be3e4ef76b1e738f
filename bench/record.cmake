# The recorder's benchmark also links the recorder.
target_link_libraries(record_bench PRIVATE deskbridge_record)
