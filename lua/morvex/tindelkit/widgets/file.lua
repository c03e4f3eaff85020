-- "file" widgets: a setup that names the class and stores the common
-- methods.  The class is not in the registry, so a definition of class
-- "file" gets no class setup and behaves as a widget without class; an
-- application may still run this setup itself.
return require("morvex.tindelkit.widgets.button").class("file", false)
