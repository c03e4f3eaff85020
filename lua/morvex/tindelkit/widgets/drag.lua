-- Drag handles: a button by another name (a slide's handle is one).
return require("morvex.tindelkit.widgets.button").class("drag", true)
