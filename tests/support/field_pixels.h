// Test support: where a screen's drawing changed its picture, compared with
// the picture as freshly loaded, relative to a text field's plain area.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

// How many pixels differ between `shown` and `fresh` (8-bit, three
// channels) outside every one of `areas`, and inside `area`. A field's
// plain pixels are painter::plain_area of its area. Pictures of different
// sizes or types differ everywhere.
int changed_outside(const cv::Mat& shown, const cv::Mat& fresh, const std::vector<cv::Rect>& areas);
int changed_inside(const cv::Mat& shown, const cv::Mat& fresh, const cv::Rect& area);

// Whether two pictures are the same size and type and equal pixel for pixel.
bool same_pixels(const cv::Mat& a, const cv::Mat& b);
