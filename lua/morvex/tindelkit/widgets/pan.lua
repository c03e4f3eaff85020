-- Pans: containers laid out by the fill layout whose content can be moved
-- by the offsets `pan_px`, `pan_py`.  The hit test subtracts them from the
-- pointer for the pan and everything in it, so content drawn moved by
-- (pan_px, pan_py) is hit where it is seen.  A scroll area sets them from
-- its bars.
return require("morvex.tindelkit.widgets.button").class("pan", false, function(w)
  w.pan_px, w.pan_py = 0, 0
end)
