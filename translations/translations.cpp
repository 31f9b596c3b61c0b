// The translations themselves are resources of this library (see
// CMakeLists.txt); this file gives the library a source of its own.
namespace nelvo {}
