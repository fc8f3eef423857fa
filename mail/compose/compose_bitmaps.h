#pragma once
// The compose dialog's pictures, drawn at run time (the program ships no image files): the
// "Start" envelope of button 600, the mark beside the subject (343), the paper clip of the
// attachment browser (342) and the three format icons beside the PDF, TIFF and JPEG choices.

class QPixmap;
class QString;

namespace mail::compose {

QPixmap start_bitmap();                     // 59 x 20
QPixmap subject_bitmap();                   // 20 x 17
QPixmap paper_clip_bitmap();                // 20 x 17
QPixmap format_icon(const QString& label);  // 20 x 20

}  // namespace mail::compose
