// A shared library that defines nothing: built under a system library's
// name, it stands in for a copy of that library that is there but broken,
// so that the run-time loading's failure paths can be tried.
