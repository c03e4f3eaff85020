-- The package.loaders searcher over the registered archives.  This whole
-- chunk is the searcher: it hands the module name to morvex.zips once a
-- script has loaded that module, and finds nothing (adding no text) before.
local zips = package.loaded["morvex.zips"]
if type(zips) == "table" and zips.loader then
  return zips.loader(...)
end
