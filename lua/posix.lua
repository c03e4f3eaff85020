-- luaposix as one flat table of its C functions and constants.
return require("posix_c")
