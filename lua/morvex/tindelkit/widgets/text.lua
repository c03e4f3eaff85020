-- Texts: a button by another name, showing its data's text.
return require("morvex.tindelkit.widgets.button").class("text", true)
