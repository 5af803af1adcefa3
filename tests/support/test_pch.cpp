// The file of navo_test_pch, the target that builds the test programs'
// precompiled header (cmake/navo.cmake); it has no code of its own.
